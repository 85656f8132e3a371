// Placeholder until the core has sources of its own.
