{
  int i, s = 0;
  string t = "";
  for (i = 1; i <= 10; i++) s += i;
  for (i = 3; i >= 1; i--) t += IntToStr(i);
  while (i < 5) i += 2;
  do i += 3;
  while (i <= 10);
  try {
    s = s / 0;
  }
  except { t = ExceptionMessage; }
  while (true) {
  }
}
