# Tests of the chart module.
