a
	b
