// Keeps an otherwise empty object library valid.
