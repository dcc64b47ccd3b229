# Benchmarks of the core module.
