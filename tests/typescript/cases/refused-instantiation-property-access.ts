const a = f<T>.x;
