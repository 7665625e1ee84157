{ Natural Pascal programs: recursion, nested loops, a branch chain. }
function Fib(n: integer): integer;
begin
  if n < 2 then
    Fib := n
  else
    Fib := Fib(n - 1) + Fib(n - 2);
end;

function Hanoi(n, src, dst, via: integer): integer;
begin
  if n = 0 then
    Result := 0
  else
    Result := Hanoi(n - 1, src, via, dst) + 1 + Hanoi(n - 1, via, dst, src);
end;

list(Fib(15), Hanoi(5, 1, 3, 2))
//=> (610 31)

(* Pairs below the diagonal, stopping at the first row that reaches 4. *)
var pairs, i, j: integer;
pairs := 0;
for i := 0 to 5 do
begin
  if i = 4 then break;
  for j := 0 to 5 do
  begin
    if j = i then continue;
    if j > i then break;
    Inc(pairs);
  end;
end;
pairs
//=> 6

function Grade(score: integer): string;
begin
  { early returns down the chain }
  if score >= 90 then
    Exit('A')
  else if score >= 80 then
    Exit('B')
  else if score >= 70 then
    Exit('C');
  Grade := 'F';
end;

list(Grade(95), Grade(85), Grade(72), Grade(10))
//=> ("A" "B" "C" "F")
