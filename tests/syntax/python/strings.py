# Building strings in while loops; a conditional expression picks each piece.
line = ""
n = 0
while n < 6:
    line += "x" if n % 2 == 0 else "o"
    n += 1
line
#=> "xoxoxo"

def repeated(word, times):
    out = ""
    while times > 0:
        out = out + word
        times -= 1
        if times > 0:
            out = out + "-"
    return out

repeated("ab", 3)
#=> "ab-ab-ab"
