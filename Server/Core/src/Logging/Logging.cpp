// Placeholder until logging has sources of its own.
