-- Passes (run by TranscriptDriver): markers behind another comment opener.
local x = 40 + 2
println(x)
---> 42
--=> 42
-- trailing comments are fine

