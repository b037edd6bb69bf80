#NAME "Test Dict"
#INDEX_LANGUAGE "English"
#CONTENTS_LANGUAGE "Russian"

colo(u)r
hue
	[m1][trn]цвет[/trn] {{comment}} see <<paint>>
	[m2][ex]a ~ of it[/ex] \[x\]
	[s]a.wav[/s]
	@ red colour
	красный
	@
paint
	[b]краска[/b]
