' A list built in a counted loop, summed, sorted and searched.
Dim scores = list()
For n = 1 To 4
  push(n * 3 Mod 7, scores, -1)
Next
scores
'=> (3 6 2 5)

Dim total = 0
For s In scores
  total = total + s
Next
total
'=> 16

sort(scores)
'=> (2 3 5 6)

Function Position(items, wanted)
  Dim i = 0
  For item In items
    If item = wanted Then
      Return i
    End If
    i = i + 1
  Next
  Return -1
End Function
list(Position(scores, 5), Position(scores, 4))
'=> (2 -1)
