A[] forall (i : id_t) forall (j : id_t) (Station(i).zSync || Station(i).ySync) && (Station(j).zSync || Station(j).ySync) imply i == j
