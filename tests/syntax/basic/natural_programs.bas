' Natural Basic programs: recursion, nested loops, a branch chain.
Function Fib(n)
  If n < 2 Then
    Fib = n
  Else
    Fib = Fib(n - 1) + Fib(n - 2)
  End If
End Function

Function Hanoi(n, src, dst, via)
  If n = 0 Then
    Hanoi = 0
    Exit Function
  End If
  Hanoi = Hanoi(n - 1, src, via, dst) + 1 + Hanoi(n - 1, via, dst, src)
End Function

List(Fib(15), Hanoi(5, 1, 3, 2))
'=> (610 31)

REM Pairs below the diagonal, stopping at the first row that reaches 4.
Dim pairs = 0
For i = 0 To 5
  If i = 4 Then Exit For
  For j = 0 To 5
    If j > i Then Exit For
    If j < i Then pairs = pairs + 1
  Next j
Next i
pairs
'=> 6

Function Grade(score)
  ' early returns down the chain
  If score >= 90 Then
    Grade = "A"
    Exit Function
  ElseIf score >= 80 Then
    Grade = "B"
    Exit Function
  ElseIf score >= 70 Then
    Grade = "C"
    Exit Function
  End If
  Grade = "F"
End Function

List(Grade(95), Grade(85), Grade(72), Grade(10))
'=> ("A" "B" "C" "F")
