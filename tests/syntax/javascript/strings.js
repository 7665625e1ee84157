// Building strings in while loops.
let line = "";
let n = 0;
while (n < 4) {
  line += "ab";
  n++;
}
line
//=> "abababab"

let countdown = "";
let i = 3;
while (i > 0) {
  countdown += i + " ";
  i--;
}
countdown += "go";
countdown
//=> "3 2 1 go"
