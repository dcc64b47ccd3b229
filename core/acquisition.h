#pragma once

// The acquisition core in one include: state, views, frame and decoder.
#include "core/acquisitionstate.h"
#include "core/acquisitionviews.h"
#include "core/tempframe.h"
#include "core/decodeframe.h"
