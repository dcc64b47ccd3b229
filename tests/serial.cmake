# Tests of the serial module.
