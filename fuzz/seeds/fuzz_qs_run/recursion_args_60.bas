Function G(x)
  Return x + 1
End Function
Function F(n)
  If n <= 0 Then
    Return 0
  End If
  Return G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(F(n - 1)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))
End Function
r = F(499)
