var s = 0, t = "";
for (var i = 1; i <= 10; i++) s += i;
while (s < 100) s += 7;
do { t = t + "x"; } while (t.length < 5);
while (true) {}
