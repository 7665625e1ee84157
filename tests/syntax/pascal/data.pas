{ Functions with locals, nested conditions, while and repeat loops. }
function divisor(a, b);
begin
  while b != 0 do
  begin
    t := b;
    b := a % b;
    a := t;
  end;
  return a;
end;
list(divisor(12, 18), divisor(7, 5))
//=> (6 1)

function classify(n);
begin
  if n < 0 then
    return 'neg'
  else if n = 0 then
    return 'zero'
  else
    return 'pos';
end;
list(classify(-4), classify(0), classify(4))
//=> ("neg" "zero" "pos")

k := 0;
repeat
  k := k + 3;
until k > 10;
k
//=> 12

s := '';
for i := 5 downto 1 do s := string(s, i);
s
//=> "54321"

ok := (3 > 2) and not (1 > 2);
ok
//=> true
