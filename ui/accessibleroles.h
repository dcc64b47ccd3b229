#pragma once

// The window's painted controls are plain widgets to Qt, which a screen reader would call a
// "client" or a "border". Once registered, the lamps and the logo are pictures, the LED clock
// is a text, the panel a panel and the chart a chart. Their names and descriptions are their
// own accessible names and descriptions.
void registerAccessibleRoles();
