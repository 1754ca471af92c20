let n = 08;
