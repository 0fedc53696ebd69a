 var r: Integer;
function G(x: Integer): Integer;
begin
  Result := x + 1;
end;
function F(n: Integer): Integer;
begin
  if n <= 0 then Result := 0
  else Result := G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(G(F(n - 1)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))));
end;
begin
  r := F(499);
end.
