// A list built in a loop, summed, sorted and searched.
const scores = [];
for (let n = 1; n <= 4; n++) {
  push(n * 3 % 7, scores, -1);
}
scores
//=> [3 6 2 5]

let total = 0;
for (const s of scores) {
  total += s;
}
total
//=> 16

sort(scores)
//=> [2 3 5 6]

function indexOf(items, wanted) {
  let i = 0;
  for (const item of items) {
    if (item === wanted) return i;
    i++;
  }
  return -1;
}
list(indexOf(scores, 5), indexOf(scores, 4))
//=> (2 -1)
