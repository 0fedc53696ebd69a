 var r, i: Integer; s: String; a: array[1..3] of Variant;
function Fact(N: Integer): Integer; begin if N <= 1 then Result := 1 else Result := N * Fact(N - 1); end;
begin r := 0; s := 'abc'; for i := 1 to 5 do begin r := r + Fact(i); if i = 3 then continue; end;
s[2] := 'x'; a[2] := s; case r of 1, 3..5: r := 0; else r := 1; end;
try r := r div 0; except s := ExceptionMessage; end; repeat i := i - 1 until i < 0;
while i < 3 do i := i + 1; r := Length(Copy(s, 1, 2)) + Ord(s[1]); end.