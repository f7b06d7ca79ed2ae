; -model: Boolean constants print as (iff p v), the others as (= x v)
(benchmark model
  :logic QF_LRA
  :extrafuns ((x Real) (y Real))
  :extrapreds ((p) (q))
  :formula (and p (not q) (= x (+ y 1.5)) (= y (~ 2)) (< (~ 3) (* 2 x)))
)
