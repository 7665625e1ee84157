' Natural Basic statements, each in its smallest form.
Function Fact(n)
  If n < 2 Then
    Fact = 1
    Exit Function
  End If
  Fact = n * Fact(n - 1)
End Function
Fact(5)
'=> 120

Dim i = 0
While i < 3
  i = i + 1
Wend
i
'=> 3

Dim k = 0
Do
  k = k + 1
  If k = 4 Then Exit Do
Loop Until k >= 10
k
'=> 4

Dim m = 0
Do While m < 2
  m = m + 1
Loop
Do Until m >= 5
  m = m + 1
Loop
m
'=> 5

Dim s = 0
For Each x In list(1, 2, 3)
  If x = 3 Then Exit For
  s = s + x
Next
s
'=> 3

Dim Total = 1
total = TOTAL + 1
Length(list(1, 2, Total))
'=> 3
