' Building strings in while loops with `&`; `Mod` picks every other piece.
Dim line = ""
Dim n = 0
While n < 6
  If n Mod 2 = 0 Then
    line = line & "x"
  Else
    line = line & "o"
  End If
  n = n + 1
Loop
line
'=> "xoxoxo"

Dim countdown = ""
Dim i = 3
While i <> 0
  countdown = countdown & i & " "
  i = i - 1
Loop
countdown = countdown & "go"
countdown
'=> "3 2 1 go"
