#pragma once

// The acquisition core in one include: state, views, frame and decoder.
#include "acquisitionstate.h"
#include "acquisitionviews.h"
#include "tempframe.h"
