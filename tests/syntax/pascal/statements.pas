{ A small program: recursion, loops, a conditional, a default parameter, output. }
program demo;
var total: integer;
function fact(n: integer): integer;
begin
  if n < 2 then
    return 1
  else
    return n * fact(n - 1);
end;
function greet(name: string; greeting: string = 'Hello'): string;
begin
  return string(greeting, ', ', name, '!')
end;
begin
  total := 0;
  for i := 1 to 4 do
  begin
    total := total + fact(i);
  end;
  println(greet('Pascal'));
  println(greet('you', 'Hi'));
  total
end.
//-> Hello, Pascal!
//-> Hi, you!
//=> 33

function kind(v: integer): string;
begin
  case v of
    1: return 'one';
    2, 3: return 'few';
  else
    return 'many'
  end
end;
list(kind(1), kind(3), kind(9));
//=> ("one" "few" "many")

s := '';
for i := 3 downto 1 do s := string(s, i);
k := 0;
while k < 5 do k := k + 2;
list(s, k);
//=> ("321" 6)
