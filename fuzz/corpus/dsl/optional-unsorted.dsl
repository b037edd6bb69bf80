colo(u)r
{to }paint
	[m1]a \[~\] of <<paint>> [c red]x[/c]{{c
c}}
	[s]b.wav[/s] [ref]y[/ref]
