// A list built in a counted loop, summed, sorted and searched.
scores := list();
for n := 1 to 4 do
  push(n * 3 mod 7, scores, -1);
scores
//=> (3 6 2 5)

total := 0;
for s in scores do
  total := total + s;
total
//=> 16

sort(scores)
//=> (2 3 5 6)

function position(items, wanted);
var i;
begin
  i := 0;
  for item in items do
  begin
    if item = wanted then
      return i;
    i := i + 1;
  end;
  return -1;
end;
list(position(scores, 5), position(scores, 4))
//=> (2 -1)
