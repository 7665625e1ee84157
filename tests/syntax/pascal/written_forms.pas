{ The written loop and case forms beside the natural ones. }
s := '';
for i := 0; i < 3; i := i + 1;
  s := string(s, i);
end;
for i := 0 to 2 do s := string(s, i);
s
//=> "012012"

t := 0;
xs := list(4, 5, 6);
for f in xs
  t := t + f;
end;
for f in xs do t := t + f;
t
//=> 30

function name(n)
begin
  case n of begin
    when 0 then return 'zero';
    when 1, 2 then return 'few';
    else return 'many';
  end;
end;
list(name(0), name(2), name(7))
//=> ("zero" "few" "many")

function natural(n)
begin
  case n of
    0: return 'zero';
    1, 2: return 'few';
  else
    return 'many';
  end;
end;
list(natural(0), natural(1), natural(9))
//=> ("zero" "few" "many")
