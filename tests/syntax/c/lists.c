// An array declared with its C type, summed, sorted and searched.
#include <stdio.h>

int position(int items[], int n, int wanted);
int scores[4] = {7, 3, 9, 1};
int total = 0;
for (int i = 0; i < 4; i++) {
  total += nth(i, scores);
}
total;
//=> 20

sort(scores);
//=> [1 3 7 9]

int position(int items[], int n, int wanted) {
  for (int i = 0; i < n; i++) {
    if (nth(i, items) == wanted) return i;
  }
  return -1;
}
list(position(scores, 4, 7), position(scores, 4, 5));
//=> (2 -1)
