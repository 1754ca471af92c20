class P { constructor(public x: number) {} }
