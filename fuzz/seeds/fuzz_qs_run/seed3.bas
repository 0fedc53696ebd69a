s = 0
For i = 1 To 10
  s = s + i
Next
t = ""
For i = 2 To 1 Step -0.5
  t = t & CStr(i)
Next
Do
  s = s + 7
Loop Until s > 100
While True
Wend
