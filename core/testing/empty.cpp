// Stands in while the core has no sources of its own.
