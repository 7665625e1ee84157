{ Natural Pascal statements, each in its smallest form. }
function Fact(n: integer): integer;
begin
  if n < 2 then
    Fact := 1
  else
    Fact := n * Fact(n - 1);
end;
Fact(5)
//=> 120

function Square(n: integer): integer;
begin
  Result := n * n;
end;
function Pick(n: integer): integer;
begin
  if n > 3 then Exit(100);
  Result := n;
end;
list(Square(4), Pick(9), Pick(2))
//=> (16 100 2)

var x: integer;
x := 1;
Inc(x);
Inc(x, 5);
Dec(x);
x
//=> 6

Length(List(1, 2))
//=> 2
