# Benchmarks of the serial module.
