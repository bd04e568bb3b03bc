1
[Section]
2
a=1
b=2
