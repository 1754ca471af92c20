let g = 1 + 1 as any / 2;
