// Placeholder until the strict host lands.
