# Tests of the ui module.
