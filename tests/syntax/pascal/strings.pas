// Building strings in while loops; `mod`, `div` and `<>` in the conditions.
s := '';
n := 0;
while n < 6 do
begin
  if n mod 2 = 0 then
    s := s + 'x'
  else
    s := s + 'o';
  n := n + 1;
end;
s
//=> "xoxoxo"

digits := '';
k := 1234;
while k <> 0 do
begin
  digits := digits + string(k mod 10);
  k := k div 10;
end;
digits
//=> "4321"
