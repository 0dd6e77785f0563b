// Replaced by the DOS services layer.
