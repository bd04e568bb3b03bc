2
[Section]
