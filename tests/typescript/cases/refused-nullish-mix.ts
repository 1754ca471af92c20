let g = a ?? b as any || c;
