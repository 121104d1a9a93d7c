// The tests' bitmap library: resources only.
