// Replaced by the class table and entry points.
