function G(x) {
  return x + 1;
}
function F(n) {
  if (n <= 0) return 0;
  return G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(F(n - 1)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))));
}
var r = F(499);
