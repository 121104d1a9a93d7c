// A resource-only library: it has no code of its own to run.
