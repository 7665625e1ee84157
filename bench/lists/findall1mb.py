import re
text = "alpha beta=42 gamma " * 52429
print(len(re.findall(r"([a-z]+)=([0-9]+)", text)))
