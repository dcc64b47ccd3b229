# Benchmarks of the chart module.
