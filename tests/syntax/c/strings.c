// Building strings in while loops; the declarations carry their C types.
char *line = "";
int n = 0;
while (n < 4) {
  line = string(line, "ab");
  n++;
}
line;
//=> "abababab"

const char *countdown = "";
unsigned int i = 3;
while (i > 0) {
  countdown = string(countdown, i, " ");
  i--;
}
countdown = string(countdown, "go");
countdown;
//=> "3 2 1 go"
